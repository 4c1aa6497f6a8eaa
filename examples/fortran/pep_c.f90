! Fortran 2003 interfaces to the C interface of the model of
! gamma* p -> pi+ n (pep/pep.h): its constants, its structs as BIND(C)
! types and its functions. Read the header for the contracts; in short:
! W in GeV, Q^2 and -t in GeV^2, theta in rad, phi in degrees, the cut-offs
! in GeV, dsigma/dt in ub/GeV^2, dsigma/dOmega in ub/sr, momenta in MeV.
! Every function that takes arguments returns an error code (PEP_ERROR_NONE
! = 0 when the call was done); every evaluated point has a status (PEP_OK
! = 0, ...). The batch arrays are passed as C pointers (c_loc of a
! contiguous array with the TARGET attribute, or c_null_ptr when that
! array is not given).
module pep_c
  use, intrinsic :: iso_c_binding, only: c_int, c_double, c_size_t, c_ptr, c_char, &
                                         c_null_ptr, c_f_pointer, c_associated
  implicit none
  private

  ! Status of a point.
  integer(c_int), parameter, public :: PEP_OK = 0, PEP_NON_FINITE_INPUT = 1, &
       PEP_UNPHYSICAL_INPUT = 2, PEP_BELOW_THRESHOLD = 3, PEP_OUTSIDE_PHYSICAL_REGION = 4, &
       PEP_NON_FINITE_RESULT = 5
  integer, parameter, public :: PEP_STATUS_COUNT = 6
  ! Error of a call.
  integer(c_int), parameter, public :: PEP_ERROR_NONE = 0, PEP_ERROR_NULL_ARGUMENT = 1, &
       PEP_ERROR_BAD_OPTION = 2, PEP_ERROR_MISSING_EPSILON = 3, PEP_ERROR_RESOURCE_FAILURE = 4
  ! Arithmetic and angle variable.
  integer(c_int), parameter, public :: PEP_CHECKED = 0, PEP_RAW = 1
  integer(c_int), parameter, public :: PEP_MINUS_T = 0, PEP_THETA = 1
  ! Floating-point flags of a batch (bits).
  integer(c_int), parameter, public :: PEP_FLAG_INVALID = 1, PEP_FLAG_DIVIDE_BY_ZERO = 2, &
       PEP_FLAG_OVERFLOW = 4, PEP_FLAG_UNDERFLOW = 8, PEP_FLAG_DENORMAL = 16

  ! Lambda_pi, Lambda_rho, Lambda_N, GeV.
  type, bind(C), public :: pep_cutoffs
     real(c_double) :: pion, rho, nucleon
  end type pep_cutoffs

  type, bind(C), public :: pep_point_result
     real(c_double) :: dsig_t_dt, dsig_l_dt, dsig_tt_dt, dsig_lt_dt  ! ub/GeV^2
     real(c_double) :: theta                                         ! rad
     real(c_double) :: minus_t, minus_t_min, minus_t_max             ! GeV^2
     real(c_double) :: sigma_t, sigma_l, sigma_tt, sigma_lt          ! ub/sr
     real(c_double) :: photon_momentum, pion_momentum                ! MeV
     integer(c_int) :: status
  end type pep_point_result

  type, bind(C), public :: pep_batch_points
     integer(c_size_t) :: n
     type(c_ptr) :: W_GeV, Q2_GeV2, angle  ! n values each
     integer(c_int) :: variable            ! PEP_MINUS_T or PEP_THETA
     type(c_ptr) :: epsilon, phi_deg       ! n values, or c_null_ptr
  end type pep_batch_points

  type, bind(C), public :: pep_batch_results
     type(c_ptr) :: dsig_t_dt, dsig_l_dt, dsig_tt_dt, dsig_lt_dt, theta, minus_t, &
          minus_t_min, minus_t_max, dsig_u_dt, dsig_dt_phi, status
  end type pep_batch_results

  type, bind(C), public :: pep_batch_options
     integer(c_int) :: threads     ! 0: all cores
     integer(c_int) :: arithmetic  ! PEP_CHECKED or PEP_RAW
  end type pep_batch_options

  type, bind(C), public :: pep_batch_summary
     integer(c_int) :: error
     integer(c_size_t) :: points
     integer(c_size_t) :: status_counts(0:PEP_STATUS_COUNT - 1)
     integer(c_int) :: raised_flags
     integer(c_int) :: threads_used
  end type pep_batch_summary

  public :: pep_evaluate_at_minus_t, pep_evaluate_at_angle, pep_dsigma_u_dt, pep_dsigma_dt, &
       pep_evaluate_batch, pep_version, pep_status_text, pep_error_text, no_results, &
       pep_radians_from_degrees, pep_polarisation_status

  interface
     function pep_evaluate_at_minus_t(cutoffs, W_GeV, Q2_GeV2, minusT_GeV2, arithmetic, point) &
          bind(C, name='pep_evaluate_at_minus_t') result(error)
       import :: c_int, c_double, pep_cutoffs, pep_point_result
       type(pep_cutoffs), intent(in) :: cutoffs
       real(c_double), value :: W_GeV, Q2_GeV2, minusT_GeV2
       integer(c_int), value :: arithmetic
       type(pep_point_result), intent(inout) :: point
       integer(c_int) :: error
     end function pep_evaluate_at_minus_t

     function pep_evaluate_at_angle(cutoffs, W_GeV, Q2_GeV2, theta_rad, arithmetic, point) &
          bind(C, name='pep_evaluate_at_angle') result(error)
       import :: c_int, c_double, pep_cutoffs, pep_point_result
       type(pep_cutoffs), intent(in) :: cutoffs
       real(c_double), value :: W_GeV, Q2_GeV2, theta_rad
       integer(c_int), value :: arithmetic
       type(pep_point_result), intent(inout) :: point
       integer(c_int) :: error
     end function pep_evaluate_at_angle

     function pep_polarisation_status(epsilon, phi_deg) bind(C, name='pep_polarisation_status') &
          result(status)
       import :: c_double, c_int
       real(c_double), value :: epsilon, phi_deg
       integer(c_int) :: status
     end function pep_polarisation_status

     pure function pep_radians_from_degrees(angle_deg) bind(C, name='pep_radians_from_degrees') &
          result(value)
       import :: c_double
       real(c_double), value, intent(in) :: angle_deg
       real(c_double) :: value
     end function pep_radians_from_degrees

     function pep_dsigma_u_dt(point, epsilon) bind(C, name='pep_dsigma_u_dt') result(value)
       import :: c_double, pep_point_result
       type(pep_point_result), intent(in) :: point
       real(c_double), value :: epsilon
       real(c_double) :: value
     end function pep_dsigma_u_dt

     function pep_dsigma_dt(point, epsilon, phi_deg) bind(C, name='pep_dsigma_dt') result(value)
       import :: c_double, pep_point_result
       type(pep_point_result), intent(in) :: point
       real(c_double), value :: epsilon, phi_deg
       real(c_double) :: value
     end function pep_dsigma_dt

     function pep_evaluate_batch(cutoffs, points, results, options, summary) &
          bind(C, name='pep_evaluate_batch') result(error)
       import :: c_int, pep_cutoffs, pep_batch_points, pep_batch_results, pep_batch_options, &
            pep_batch_summary
       type(pep_cutoffs), intent(in) :: cutoffs
       type(pep_batch_points), intent(in) :: points
       type(pep_batch_results), intent(in) :: results
       type(pep_batch_options), intent(in) :: options
       type(pep_batch_summary), intent(out) :: summary
       integer(c_int) :: error
     end function pep_evaluate_batch

     function c_version() bind(C, name='pep_version') result(text)
       import :: c_ptr
       type(c_ptr) :: text
     end function c_version

     function c_status_text(status) bind(C, name='pep_status_text') result(text)
       import :: c_int, c_ptr
       integer(c_int), value :: status
       type(c_ptr) :: text
     end function c_status_text

     function c_error_text(error) bind(C, name='pep_error_text') result(text)
       import :: c_int, c_ptr
       integer(c_int), value :: error
       type(c_ptr) :: text
     end function c_error_text

     function c_strlen(text) bind(C, name='strlen') result(length)
       import :: c_ptr, c_size_t
       type(c_ptr), value :: text
       integer(c_size_t) :: length
     end function c_strlen
  end interface

contains

  ! A Fortran string holding the characters of a NUL-terminated C string.
  function fortran_string(text) result(string)
    type(c_ptr), intent(in) :: text
    character(len=:), allocatable :: string
    character(kind=c_char), pointer :: chars(:)
    integer :: i, length
    if (.not. c_associated(text)) then
       string = ''
       return
    end if
    length = int(c_strlen(text))
    call c_f_pointer(text, chars, [length])
    allocate(character(len=length) :: string)
    do i = 1, length
       string(i:i) = chars(i)
    end do
  end function fortran_string

  ! The program's version, "MAJOR.MINOR.PATCH".
  function pep_version() result(text)
    character(len=:), allocatable :: text
    text = fortran_string(c_version())
  end function pep_version

  ! The text of a point status.
  function pep_status_text(status) result(text)
    integer(c_int), intent(in) :: status
    character(len=:), allocatable :: text
    text = fortran_string(c_status_text(status))
  end function pep_status_text

  ! The text of a call error.
  function pep_error_text(error) result(text)
    integer(c_int), intent(in) :: error
    character(len=:), allocatable :: text
    text = fortran_string(c_error_text(error))
  end function pep_error_text

  ! Result arrays of a batch with none given (set the wanted ones after).
  function no_results() result(results)
    type(pep_batch_results) :: results
    results = pep_batch_results(c_null_ptr, c_null_ptr, c_null_ptr, c_null_ptr, c_null_ptr, &
         c_null_ptr, c_null_ptr, c_null_ptr, c_null_ptr, c_null_ptr, c_null_ptr)
  end function no_results

end module pep_c
